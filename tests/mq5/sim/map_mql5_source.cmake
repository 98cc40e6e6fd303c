# Copies an MQL5 source (SOURCE) to OUTPUT with each `#property name value` line turned
# into `MQL5_PROPERTY(name, value)`, which C++ can check; line numbers stay those of the
# source, and the compiler names the source in its messages.
file(READ "${SOURCE}" text)
string(REGEX REPLACE "(^|\n)#property[ \t]+([A-Za-z_]+)[ \t]*([^\n]*)"
       "\\1MQL5_PROPERTY(\\2, \\3)" text "${text}")
file(WRITE "${OUTPUT}.tmp" "#line 1 \"${SOURCE}\"\n${text}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
