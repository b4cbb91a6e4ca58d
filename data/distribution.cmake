# The sedimentation coefficient distribution, its peaks and its file.
add_library(kevo_distribution STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Distribution.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DistributionFile.cpp
)
target_include_directories(kevo_distribution PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(kevo_distribution PUBLIC kevo_data kevo_models kevo_text)
