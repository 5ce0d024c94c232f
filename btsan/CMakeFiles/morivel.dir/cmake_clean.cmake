file(REMOVE_RECURSE
  "CMakeFiles/morivel.dir/src/main.cpp.o"
  "CMakeFiles/morivel.dir/src/main.cpp.o.d"
  "morivel"
  "morivel.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/morivel.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
