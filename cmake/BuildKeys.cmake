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

# The service configuration constants. The configuration file, its digest and
# its trusted key are produced together so they can never drift apart.
set(ORVANTA_CONFIGURATION_KEY_ID "orvanta-dev1")
if(NOT DEFINED ORVANTA_CONFIGURATION_SHA256)
  set(ORVANTA_CONFIGURATION_SHA256 "0000000000000000000000000000000000000000000000000000000000000000")
endif()
configure_file("${CMAKE_CURRENT_LIST_DIR}/ServiceConfigurationConstants.h.in"
               "${ORVANTA_GENERATED_DIR}/ServiceConfigurationConstants.h" @ONLY)
