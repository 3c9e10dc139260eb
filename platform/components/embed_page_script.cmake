# cmake -D INPUT=... -D OUTPUT=... -D NAMESPACE=... -D FUNCTION=... -P embed_page_script.cmake
file(READ ${INPUT} text)
set(delimiter "zfjs")
string(FIND "${text}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds \")${delimiter}\"\", which would end the embedded text early")
endif()
file(WRITE ${OUTPUT}.partial
  "// Generated from ${INPUT}; edit that file instead.\n"
  "#include <string_view>\n\n"
  "namespace ${NAMESPACE} {\n\n"
  "std::string_view ${FUNCTION}() noexcept {\n"
  "  return R\"${delimiter}(${text})${delimiter}\";\n"
  "}\n\n"
  "}  // namespace ${NAMESPACE}\n")
file(RENAME ${OUTPUT}.partial ${OUTPUT})
