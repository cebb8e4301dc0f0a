# The harness shared by the whole-program tests and the benchmarks; included
# from both, so it is defined by whichever comes first.
if(NOT TARGET vorn_e2e_session)
  add_library(vorn_e2e_session STATIC ${CMAKE_CURRENT_LIST_DIR}/ProgramSession.cpp
                                      ${CMAKE_CURRENT_LIST_DIR}/ProgramSession.h)
  target_include_directories(vorn_e2e_session PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(vorn_e2e_session PUBLIC Qt6::Core PRIVATE vorn_settings)
endif()
