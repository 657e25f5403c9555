# GoogleTest from the Debian sources, built with whichever compiler this configuration uses
# (the host's or MinGW's), so native and Windows tests share one framework.
set(QV_GTEST_SOURCE "/usr/src/googletest" CACHE PATH "GoogleTest source tree")

function(qv_use_gtest)
  if(TARGET gtest)
    return()
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  # GoogleTest's own sources include <chrono>, whose "\u00b5s" has no GBK form: build them
  # without the code-page option (our tests keep it).
  get_property(saved_options DIRECTORY PROPERTY COMPILE_OPTIONS)
  set(gtest_options ${saved_options})
  list(REMOVE_ITEM gtest_options -fexec-charset=GBK)
  set_property(DIRECTORY PROPERTY COMPILE_OPTIONS ${gtest_options})
  add_subdirectory(${QV_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  set_property(DIRECTORY PROPERTY COMPILE_OPTIONS ${saved_options})
endfunction()

# add_test(NAME name COMMAND ...) for a test that cannot run without corpus files and cannot
# skip by itself: without the corpus it only says where the corpus is expected, and ctest
# reports it as skipped.
function(qv_add_corpus_test name)
  if(QV_HAVE_CORPUS)
    add_test(NAME ${name} COMMAND ${ARGN})
  else()
    add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E echo
             "${name} needs the test corpus, expected at ${QV_CORPUS_DIR} (set QV_CORPUS_DIR): skipped")
    set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "needs the test corpus")
  endif()
endfunction()

# Copies corpus files into a test's build folder, where the corpus is there.
function(qv_copy_corpus_files destination)
  if(QV_HAVE_CORPUS)
    file(COPY ${ARGN} DESTINATION ${destination})
  endif()
endfunction()

# qv_add_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [LABELS l1 l2] [CORPUS])
# One ctest entry per test executable: every Wine process start costs time. CORPUS: the test
# fails without corpus files (qv_add_corpus_test); it is built all the same.
function(qv_add_test name)
  cmake_parse_arguments(T "CORPUS" "" "SOURCES;LIBS;LABELS" ${ARGN})
  qv_use_gtest()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE QV_CORPUS_DIR="${QV_CORPUS_DIR}")
  if(T_CORPUS)
    qv_add_corpus_test(${name} ${name})
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()
