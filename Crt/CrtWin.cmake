# The console window on the desktop (SDL2) and its tone: a library of its own, so that the
# console layer itself stays free of the window system.
add_library(kevo_crtwin STATIC
  ${CMAKE_CURRENT_LIST_DIR}/CrtWin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Tone.cpp
)
target_include_directories(kevo_crtwin PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(kevo_crtwin PUBLIC kevo_crt kevo_graph PkgConfig::SDL2)
