# Copies an MQL5 source (SOURCE) to OUTPUT for the C++ compiler:
# - each `#property name value` line becomes `MQL5_PROPERTY(name, value)`, which C++ can
#   check;
# - each `const T &` becomes `T &`. MQL5 passes only a variable to a reference parameter,
#   const or not, where C++ binds an expression to a const reference; without the const
#   C++ refuses an expression as MetaEditor does.
# Line numbers stay those of the source, and the compiler names the source in its messages.
file(READ "${SOURCE}" text)
string(REGEX REPLACE "(^|\n)#property[ \t]+([A-Za-z_]+)[ \t]*([^\n]*)"
       "\\1MQL5_PROPERTY(\\2, \\3)" text "${text}")
string(REGEX REPLACE "const[ \t]+([A-Za-z_][A-Za-z0-9_]*)[ \t]*&" "\\1 &" text "${text}")
file(WRITE "${OUTPUT}.tmp" "#line 1 \"${SOURCE}\"\n${text}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
