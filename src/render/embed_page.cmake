# Turns the viewer page into a C++ string constant at build time.
file(READ ${INPUT} page)
file(WRITE ${OUTPUT} "// Generated from texture_dump_page.html.\nnamespace vrn::render {\nextern const char* const kTextureDumpPage;\nconst char* const kTextureDumpPage = R\"VRNPAGE(${page})VRNPAGE\";\n}  // namespace vrn::render\n")
