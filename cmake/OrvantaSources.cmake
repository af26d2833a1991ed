# Each subsystem folder holds logic, models (*Model.cpp) and screens (every
# file under a views/ folder). orvanta_collect(<folder> <logic-var> <model-var>
# <view-var>) sorts its sources into the three layers, so adding a file never
# means editing a build file, and nothing with a widget lands in the core.
function(orvanta_collect folder logic_var model_var view_var)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS "${folder}/*.cpp")
  # Model and screen headers are listed too, so moc sees their Q_OBJECT.
  file(GLOB_RECURSE qt_headers CONFIGURE_DEPENDS "${folder}/*Model.h" "${folder}/views/*.h")
  set(logic "")
  set(models "")
  set(views "")
  foreach(source IN LISTS all qt_headers)
    file(RELATIVE_PATH relative "${folder}" "${source}")
    get_filename_component(stem "${source}" NAME_WE)
    if(relative MATCHES "(^|/)views/")
      list(APPEND views "${source}")
    elseif(stem MATCHES "Model$")
      list(APPEND models "${source}")
    elseif(source MATCHES "\\.cpp$")
      list(APPEND logic "${source}")
    endif()
  endforeach()
  set(${logic_var} "${logic}" PARENT_SCOPE)
  set(${model_var} "${models}" PARENT_SCOPE)
  set(${view_var} "${views}" PARENT_SCOPE)
endfunction()
