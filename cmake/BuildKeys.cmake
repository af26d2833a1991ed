# Development key pairs live in the build folder only; the repository holds no
# private key. A production build is given the maker's public keys and signed
# resources from outside the repository instead.
find_program(OPENSSL_EXECUTABLE openssl REQUIRED)
set(ORVANTA_KEY_DIR "${CMAKE_BINARY_DIR}/keys")
file(MAKE_DIRECTORY "${ORVANTA_KEY_DIR}")
file(CHMOD "${ORVANTA_KEY_DIR}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

# orvanta_dev_key(<name> <point-var>): makes keys/<name>.pem once and returns the
# public key as a C initializer list of its 65-byte uncompressed point.
function(orvanta_dev_key name point_var)
  set(key "${ORVANTA_KEY_DIR}/${name}.pem")
  if(NOT EXISTS "${key}")
    execute_process(
      COMMAND "${OPENSSL_EXECUTABLE}" genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "${key}"
      RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "could not make the development key ${name}")
    endif()
    file(CHMOD "${key}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE)
  endif()
  execute_process(
    COMMAND "${OPENSSL_EXECUTABLE}" pkey -in "${key}" -pubout -outform DER -out "${ORVANTA_KEY_DIR}/${name}.pub.der"
    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "could not read the development key ${name}")
  endif()
  file(READ "${ORVANTA_KEY_DIR}/${name}.pub.der" der HEX)
  # A P-256 SubjectPublicKeyInfo ends with the 65-byte uncompressed point.
  string(LENGTH "${der}" length)
  math(EXPR start "${length} - 130")
  string(SUBSTRING "${der}" ${start} 130 point)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${point}")
  set(${point_var} "${bytes}" PARENT_SCOPE)
endfunction()

orvanta_dev_key(manifest ORVANTA_MANIFEST_POINT)
orvanta_dev_key(configuration ORVANTA_CONFIGURATION_POINT)
orvanta_dev_key(catalog ORVANTA_CATALOG_POINT)
orvanta_dev_key(release ORVANTA_RELEASE_POINT)

configure_file("${CMAKE_CURRENT_LIST_DIR}/BuildKeys.h.in" "${ORVANTA_GENERATED_DIR}/BuildKeys.h" @ONLY)

# Build-time generated files (signed resources and the constants that must
# match them) hang off this target; the platform library depends on it.
add_custom_target(orvanta_generated)

# Copies the bundle's resources into Contents/Resources on every build.
file(MAKE_DIRECTORY "${CMAKE_SOURCE_DIR}/resources")
add_custom_target(orvanta_bundle_resources
  COMMAND "${CMAKE_COMMAND}" -E copy_directory "${CMAKE_SOURCE_DIR}/resources" "${ORVANTA_RESOURCES_DIR}"
  COMMENT "Laying out ${ORVANTA_BUNDLE_NAME}")
configure_file("${CMAKE_CURRENT_LIST_DIR}/Info.plist.in" "${ORVANTA_CONTENTS_DIR}/Info.plist" @ONLY)

# The service configuration file and the constants it is checked against are
# written together, at build time, by one small tool from the same bytes, so
# the file, its digest and its trusted key can never drift apart. The tool is
# built from the few sources it needs, not from the libraries, since those
# depend on the header it writes. A production build passes the maker's key
# with -DORVANTA_CONFIGURATION_KEY=... from outside the repository.
set(ORVANTA_CONFIGURATION_KEY "${ORVANTA_KEY_DIR}/configuration.pem" CACHE FILEPATH
    "PEM key whose public half the service configuration trusts")
set(ORVANTA_CONFIGURATION_KEY_ID "orvanta-dev1" CACHE STRING "identifier of that key")
set(ORVANTA_SERVICE_JSON "${ORVANTA_GENERATED_DIR}/ManagerService.json")
set(ORVANTA_SERVICE_HEADER "${ORVANTA_GENERATED_DIR}/ServiceConfigurationConstants.h")

add_executable(orvanta-make-service-configuration
  "${CMAKE_SOURCE_DIR}/tools/make-service-configuration.cpp"
  "${CMAKE_SOURCE_DIR}/src/service/ManagerCanonicalJSON.cpp"
  "${CMAKE_SOURCE_DIR}/src/platform/JSONText.cpp"
  "${CMAKE_SOURCE_DIR}/src/service/ManagerBase64URL.cpp"
  "${CMAKE_SOURCE_DIR}/src/platform/P256Signer.cpp"
  "${CMAKE_SOURCE_DIR}/src/platform/Sha256.cpp"
  "${CMAKE_SOURCE_DIR}/src/platform/Unicode.cpp"
  "${CMAKE_SOURCE_DIR}/src/platform/PatternShortcuts.cpp")
target_include_directories(orvanta-make-service-configuration PRIVATE "${CMAKE_SOURCE_DIR}/src")
target_compile_definitions(orvanta-make-service-configuration PRIVATE
  ORVANTA_PRODUCTION=$<BOOL:${ORVANTA_PRODUCTION}>
  ORVANTA_MANAGER_VERSION="${PROJECT_VERSION}")
target_link_libraries(orvanta-make-service-configuration PRIVATE
  OpenSSL::Crypto ICU::uc ICU::i18n nlohmann_json::nlohmann_json)

add_custom_command(
  OUTPUT "${ORVANTA_SERVICE_JSON}" "${ORVANTA_SERVICE_HEADER}"
  COMMAND orvanta-make-service-configuration
          --catalog "${CMAKE_SOURCE_DIR}/resources/Catalog.json"
          --key "${ORVANTA_CONFIGURATION_KEY}"
          --key-id "${ORVANTA_CONFIGURATION_KEY_ID}"
          --json "${ORVANTA_SERVICE_JSON}"
          --header "${ORVANTA_SERVICE_HEADER}"
  DEPENDS orvanta-make-service-configuration
          "${CMAKE_SOURCE_DIR}/resources/Catalog.json"
          "${ORVANTA_CONFIGURATION_KEY}"
          "${CMAKE_SOURCE_DIR}/src/app/ManagerBuildProfile.h"
  COMMENT "Writing ManagerService.json and its build constants"
  VERBATIM)
add_custom_target(orvanta_service_configuration DEPENDS "${ORVANTA_SERVICE_JSON}" "${ORVANTA_SERVICE_HEADER}")
add_dependencies(orvanta_generated orvanta_service_configuration)

add_custom_command(TARGET orvanta_bundle_resources POST_BUILD
  COMMAND "${CMAKE_COMMAND}" -E copy "${ORVANTA_SERVICE_JSON}" "${ORVANTA_RESOURCES_DIR}/ManagerService.json"
  VERBATIM)
add_dependencies(orvanta_bundle_resources orvanta_service_configuration)
