# The build's own version, which "quillbox --version" prints beside the program's:
# git describe of the source when it is a git checkout, taken when the build is
# configured; otherwise the project's version.
set(QUILLBOX_BUILD_VERSION "${PROJECT_VERSION}")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS ${CMAKE_SOURCE_DIR}/.git)
  execute_process(
    COMMAND ${GIT_EXECUTABLE} describe --tags --always --dirty
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE described
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET
    RESULT_VARIABLE describe_result)
  if(describe_result EQUAL 0 AND described MATCHES "^[-+._0-9A-Za-z]+$")
    set(QUILLBOX_BUILD_VERSION "${described}")
  endif()
endif()
if(TARGET qb_app)
  set_source_files_properties(${CMAKE_SOURCE_DIR}/src/app/usage.cpp TARGET_DIRECTORY qb_app
    PROPERTIES COMPILE_DEFINITIONS "QUILLBOX_BUILD_VERSION=\"${QUILLBOX_BUILD_VERSION}\"")
endif()
