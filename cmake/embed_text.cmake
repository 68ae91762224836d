# Build helper: writes a text file (a page script) as a C++ header holding it as one raw string
# literal, so that the source keeps the script in a file of its own.
#
#   cmake -DIN=<file> -DOUT=<header> -DNAME=<constant> -DSOURCE=<file as named in the header> -P embed_text.cmake
#
# The header is rewritten only when its text changes.
file(READ ${IN} content)
string(FIND "${content}" ")JS\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${IN} holds the literal's closing sequence )JS\"")
endif()
set(text "// Generated at build time from ${SOURCE}: edit that file, not this one.\n#pragma once\n\nnamespace vantrel::shell::generated {\n\ninline constexpr const char* ${NAME} = R\"JS(${content})JS\";\n\n}  // namespace vantrel::shell::generated\n")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE ${OUT} "${text}")
