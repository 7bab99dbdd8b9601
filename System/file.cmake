# kvcFile: paths, whole files and folder trees.
target_sources(kvcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/kvFile.cpp
  # The link test that the folder copy needs from the platform layer.
  ${PROJECT_SOURCE_DIR}/platform/kvPlatformFileTree.cpp
)
