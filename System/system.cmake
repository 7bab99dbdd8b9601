# System folders and information, error texts, the critical section and the folder walker.
target_sources(kvcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/kvCriticalSection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvDirectoryParser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvSystem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvSystemError.cpp
)
