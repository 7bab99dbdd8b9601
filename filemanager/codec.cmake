# File byte reading and writing of the package code.
target_sources(kvcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/kvFileBytes.cpp
)
