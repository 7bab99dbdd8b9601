# The file-name filter list.
target_sources(kvcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/kvFileNameFilterList.cpp
)
