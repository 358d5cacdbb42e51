# Writes OUTPUT, a C++ file holding every SPIR-V module of INPUTS (a list of
# NAME=PATH pairs separated by commas) as 32-bit words, and the table that
# vk::spirv looks them up in.
string(REPLACE "," ";" pairs "${INPUTS}")
set(body "// Generated from the shader texts by glslc; do not edit.\n#include \"render/vk/spirv.h\"\n\nnamespace vrn::render::vk {\nnamespace {\n")
set(table "")
set(index 0)
foreach(pair ${pairs})
  string(FIND "${pair}" "=" eq)
  string(SUBSTRING "${pair}" 0 ${eq} name)
  math(EXPR from "${eq} + 1")
  string(SUBSTRING "${pair}" ${from} -1 path)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR words "${digits} / 8")
  # Little-endian words: each group of eight hex digits reversed by bytes.
  string(REGEX REPLACE "(..)(..)(..)(..)" "0x\\4\\3\\2\\1u," words_text "${hex}")
  string(APPEND body "const u32 k${index}[] = {${words_text}};\n")
  string(APPEND table "    {\"${name}\", {k${index}, ${words}}},\n")
  math(EXPR index "${index} + 1")
endforeach()
string(APPEND body "\nstruct Entry {\n  const char* name;\n  std::span<const u32> words;\n};\nconst Entry kModules[] = {\n${table}    {nullptr, {}}};\n\n}  // namespace\n\n")
string(APPEND body "std::span<const u32> spirv(std::string_view name) {\n  for (const Entry* e = kModules; e->name; ++e) {\n    if (name == e->name) return e->words;\n  }\n  return {};\n}\n\n}  // namespace vrn::render::vk\n")
file(WRITE "${OUTPUT}" "${body}")
