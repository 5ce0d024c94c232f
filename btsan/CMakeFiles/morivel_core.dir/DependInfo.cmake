
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/main/btsan/resources.cpp" "CMakeFiles/morivel_core.dir/resources.cpp.o" "gcc" "CMakeFiles/morivel_core.dir/resources.cpp.o.d"
  "/work/main/src/app/Check.cpp" "CMakeFiles/morivel_core.dir/src/app/Check.cpp.o" "gcc" "CMakeFiles/morivel_core.dir/src/app/Check.cpp.o.d"
  "/work/main/src/app/Global.cpp" "CMakeFiles/morivel_core.dir/src/app/Global.cpp.o" "gcc" "CMakeFiles/morivel_core.dir/src/app/Global.cpp.o.d"
  "/work/main/src/app/Main.cpp" "CMakeFiles/morivel_core.dir/src/app/Main.cpp.o" "gcc" "CMakeFiles/morivel_core.dir/src/app/Main.cpp.o.d"
  "/work/main/src/app/Stfile.cpp" "CMakeFiles/morivel_core.dir/src/app/Stfile.cpp.o" "gcc" "CMakeFiles/morivel_core.dir/src/app/Stfile.cpp.o.d"
  "/work/main/src/game/Gameproc.cpp" "CMakeFiles/morivel_core.dir/src/game/Gameproc.cpp.o" "gcc" "CMakeFiles/morivel_core.dir/src/game/Gameproc.cpp.o.d"
  "/work/main/src/game/Keyproc.cpp" "CMakeFiles/morivel_core.dir/src/game/Keyproc.cpp.o" "gcc" "CMakeFiles/morivel_core.dir/src/game/Keyproc.cpp.o.d"
  "/work/main/src/graphics/Bitmap.cpp" "CMakeFiles/morivel_core.dir/src/graphics/Bitmap.cpp.o" "gcc" "CMakeFiles/morivel_core.dir/src/graphics/Bitmap.cpp.o.d"
  "/work/main/src/graphics/Draw.cpp" "CMakeFiles/morivel_core.dir/src/graphics/Draw.cpp.o" "gcc" "CMakeFiles/morivel_core.dir/src/graphics/Draw.cpp.o.d"
  "/work/main/src/graphics/Sprite.cpp" "CMakeFiles/morivel_core.dir/src/graphics/Sprite.cpp.o" "gcc" "CMakeFiles/morivel_core.dir/src/graphics/Sprite.cpp.o.d"
  "/work/main/src/graphics/ddraw.cpp" "CMakeFiles/morivel_core.dir/src/graphics/ddraw.cpp.o" "gcc" "CMakeFiles/morivel_core.dir/src/graphics/ddraw.cpp.o.d"
  "/work/main/src/platform/bmp.cpp" "CMakeFiles/morivel_core.dir/src/platform/bmp.cpp.o" "gcc" "CMakeFiles/morivel_core.dir/src/platform/bmp.cpp.o.d"
  "/work/main/src/platform/check.cpp" "CMakeFiles/morivel_core.dir/src/platform/check.cpp.o" "gcc" "CMakeFiles/morivel_core.dir/src/platform/check.cpp.o.d"
  "/work/main/src/platform/cp949.cpp" "CMakeFiles/morivel_core.dir/src/platform/cp949.cpp.o" "gcc" "CMakeFiles/morivel_core.dir/src/platform/cp949.cpp.o.d"
  "/work/main/src/platform/device.cpp" "CMakeFiles/morivel_core.dir/src/platform/device.cpp.o" "gcc" "CMakeFiles/morivel_core.dir/src/platform/device.cpp.o.d"
  "/work/main/src/platform/gdi.cpp" "CMakeFiles/morivel_core.dir/src/platform/gdi.cpp.o" "gcc" "CMakeFiles/morivel_core.dir/src/platform/gdi.cpp.o.d"
  "/work/main/src/platform/gdifont.cpp" "CMakeFiles/morivel_core.dir/src/platform/gdifont.cpp.o" "gcc" "CMakeFiles/morivel_core.dir/src/platform/gdifont.cpp.o.d"
  "/work/main/src/platform/headless/headless.cpp" "CMakeFiles/morivel_core.dir/src/platform/headless/headless.cpp.o" "gcc" "CMakeFiles/morivel_core.dir/src/platform/headless/headless.cpp.o.d"
  "/work/main/src/platform/mmtimer.cpp" "CMakeFiles/morivel_core.dir/src/platform/mmtimer.cpp.o" "gcc" "CMakeFiles/morivel_core.dir/src/platform/mmtimer.cpp.o.d"
  "/work/main/src/platform/path.cpp" "CMakeFiles/morivel_core.dir/src/platform/path.cpp.o" "gcc" "CMakeFiles/morivel_core.dir/src/platform/path.cpp.o.d"
  "/work/main/src/platform/pngwrite.cpp" "CMakeFiles/morivel_core.dir/src/platform/pngwrite.cpp.o" "gcc" "CMakeFiles/morivel_core.dir/src/platform/pngwrite.cpp.o.d"
  "/work/main/src/platform/resource.cpp" "CMakeFiles/morivel_core.dir/src/platform/resource.cpp.o" "gcc" "CMakeFiles/morivel_core.dir/src/platform/resource.cpp.o.d"
  "/work/main/src/platform/sdl/sdldevice.cpp" "CMakeFiles/morivel_core.dir/src/platform/sdl/sdldevice.cpp.o" "gcc" "CMakeFiles/morivel_core.dir/src/platform/sdl/sdldevice.cpp.o.d"
  "/work/main/src/platform/trace.cpp" "CMakeFiles/morivel_core.dir/src/platform/trace.cpp.o" "gcc" "CMakeFiles/morivel_core.dir/src/platform/trace.cpp.o.d"
  "/work/main/src/platform/win.cpp" "CMakeFiles/morivel_core.dir/src/platform/win.cpp.o" "gcc" "CMakeFiles/morivel_core.dir/src/platform/win.cpp.o.d"
  "/work/main/src/scenario/Choice.cpp" "CMakeFiles/morivel_core.dir/src/scenario/Choice.cpp.o" "gcc" "CMakeFiles/morivel_core.dir/src/scenario/Choice.cpp.o.d"
  "/work/main/src/scenario/Madang.cpp" "CMakeFiles/morivel_core.dir/src/scenario/Madang.cpp.o" "gcc" "CMakeFiles/morivel_core.dir/src/scenario/Madang.cpp.o.d"
  "/work/main/src/scenario/Textread.cpp" "CMakeFiles/morivel_core.dir/src/scenario/Textread.cpp.o" "gcc" "CMakeFiles/morivel_core.dir/src/scenario/Textread.cpp.o.d"
  "/work/main/src/sound/Ds.cpp" "CMakeFiles/morivel_core.dir/src/sound/Ds.cpp.o" "gcc" "CMakeFiles/morivel_core.dir/src/sound/Ds.cpp.o.d"
  "/work/main/src/sound/Music.cpp" "CMakeFiles/morivel_core.dir/src/sound/Music.cpp.o" "gcc" "CMakeFiles/morivel_core.dir/src/sound/Music.cpp.o.d"
  "/work/main/src/sound/Sndfinfo.cpp" "CMakeFiles/morivel_core.dir/src/sound/Sndfinfo.cpp.o" "gcc" "CMakeFiles/morivel_core.dir/src/sound/Sndfinfo.cpp.o.d"
  "/work/main/src/sound/SoundObj.cpp" "CMakeFiles/morivel_core.dir/src/sound/SoundObj.cpp.o" "gcc" "CMakeFiles/morivel_core.dir/src/sound/SoundObj.cpp.o.d"
  "/work/main/src/sound/WaveFile.cpp" "CMakeFiles/morivel_core.dir/src/sound/WaveFile.cpp.o" "gcc" "CMakeFiles/morivel_core.dir/src/sound/WaveFile.cpp.o.d"
  "/work/main/src/sound/dsound.cpp" "CMakeFiles/morivel_core.dir/src/sound/dsound.cpp.o" "gcc" "CMakeFiles/morivel_core.dir/src/sound/dsound.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
