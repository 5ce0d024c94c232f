# Collects every run of characters beyond ASCII in the program's sources (its
# Korean messages, the player's screens, the symbols they use) into a C++
# string, so that a web export bakes the glyphs of whatever the program
# itself may show. Inputs: OUT (the .cpp to write), FILES (the sources).
set(runs "")
foreach(f ${FILES})
  file(READ ${f} hex HEX)
  # One "xx," per byte keeps every match on a byte's boundary.
  string(REGEX REPLACE "(..)" "\\1," hex "${hex}")
  string(REGEX MATCHALL "([89a-f][0-9a-f],)+" found "${hex}")
  list(APPEND runs ${found})
endforeach()
list(REMOVE_DUPLICATES runs)
list(SORT runs)
string(JOIN "" all ${runs})
string(REGEX REPLACE "([0-9a-f][0-9a-f]),"  "0x\\1," bytes "${all}")
file(WRITE ${OUT} "// Generated from src/ by tools/enginetext.cmake; do not edit.\n"
                  "extern const unsigned char kEngineText[];\n"
                  "const unsigned char kEngineText[] = {${bytes}0};\n")
