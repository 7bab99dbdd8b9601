# Package item headers and markers, the LZMA string codec, the crypt method dictionary and the grip methods.
target_sources(kvcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/kvPkgItemHeader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvLzmaStringCodec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvCryptMethodDictionary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvPkgGripMethod.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvPkgGripMethodLZMAUltra.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvPkgGripMethodCryptMethodDictionnared.cpp
)
