# quillbox_library(<folder> [DEPENDS qb_x ...])
# Builds every .cpp of src/<folder> (but main.cpp) into the static library qb_<folder>.
function(quillbox_library folder)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  add_library(qb_${folder} STATIC ${sources})
  target_include_directories(qb_${folder} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  if(ARG_DEPENDS)
    target_link_libraries(qb_${folder} PUBLIC ${ARG_DEPENDS})
  endif()
endfunction()

# quillbox_test(<folder> LIBS qb_x ... [EXCLUDE file.cpp ...])
# Builds every .cpp of tests/<folder> (but those EXCLUDE names: tests of a part that
# this build leaves out) into quillbox_tests_<folder> with GoogleTest
# and registers its tests with CTest. A test folder links its own layer's library
# (which brings the layers below it) and nothing above. libutil gives the tests
# their pseudo-terminals.
function(quillbox_test folder)
  cmake_parse_arguments(ARG "" "" "LIBS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/*.cpp)
  foreach(name IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/tests/${folder}/${name})
  endforeach()
  add_executable(quillbox_tests_${folder} ${sources})
  target_include_directories(quillbox_tests_${folder} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(quillbox_tests_${folder} PRIVATE ${ARG_LIBS} util GTest::gtest GTest::gtest_main)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # GCC 12 at -O3 (Release) takes std::vector's insert behind a vector's end, which
    # the tests use to build their files, for an access out of bounds (a false warning
    # fixed in GCC 13).
    target_compile_options(quillbox_tests_${folder} PRIVATE -Wno-array-bounds -Wno-stringop-overread
                           -Wno-stringop-overflow)
  endif()
  target_compile_definitions(quillbox_tests_${folder} PRIVATE
    QUILLBOX_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures"
    QUILLBOX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  if(TARGET quillbox)
    add_dependencies(quillbox_tests_${folder} quillbox)
    target_compile_definitions(quillbox_tests_${folder} PRIVATE QUILLBOX_BINARY="$<TARGET_FILE:quillbox>")
  endif()
  gtest_discover_tests(quillbox_tests_${folder} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()
