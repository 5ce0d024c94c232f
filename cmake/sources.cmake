# The source files of each build, named one by one (one a line, sorted, under
# src/), so that a new file goes exactly where it is listed: the shared list
# is compiled by the desktop and the browser builds alike, the others by one
# of them. tests/sources.sh checks that every file under src/ is in one list.
# Included by CMakeLists.txt and web/CMakeLists.txt; the lists hold absolute
# paths once included.

# The game and the platform layer above the devices.
set(MORIVEL_SHARED_SOURCES
  app/Check.cpp
  app/Main.cpp
  app/Newstory.cpp
  common/Checkreg.cpp
  common/Global.cpp
  common/Settings.cpp
  common/Stfile.cpp
  common/Sthooks.cpp
  game/Gameproc.cpp
  game/Keyproc.cpp
  graphics/Bitmap.cpp
  graphics/Draw.cpp
  graphics/Sprite.cpp
  platform/audioclock.cpp
  platform/blitrows.cpp
  platform/bmp.cpp
  platform/check.cpp
  platform/cp949.cpp
  platform/ddraw.cpp
  platform/device.cpp
  platform/dsound.cpp
  platform/gdi.cpp
  platform/glyphfile.cpp
  platform/mmtimer.cpp
  platform/msgbox.cpp
  platform/outfile.cpp
  platform/path.cpp
  platform/redraw.cpp
  platform/resource.cpp
  platform/textout.cpp
  platform/trace.cpp
  platform/win.cpp
  player/History.cpp
  player/Overlay.cpp
  player/Player.cpp
  player/Prefs.cpp
  player/Pronounce.cpp
  player/Saves.cpp
  player/Voice.cpp
  scenario/Choice.cpp
  scenario/Madang.cpp
  scenario/Textread.cpp
  sound/Ds.cpp
  sound/Midifile.cpp
  sound/Music.cpp
  sound/Sndfinfo.cpp
  sound/SoundObj.cpp
  sound/Soundfont.cpp
  sound/Speech.cpp
  sound/WaveFile.cpp
)

# The desktop's devices (SDL2, headless), its FreeType font layer and PNG
# writer, the author's tools (the explorer, the map, the importer with its
# picture and sound readers, the web export, the watch), the story shelf and
# the zip reader (libzip). The entry point is apart, so that tests link the
# same code the program runs.
set(MORIVEL_DESKTOP_SOURCES
  app/Explore.cpp
  app/Exportweb.cpp
  app/Graph.cpp
  app/Import.cpp
  app/Report.cpp
  app/Shelf.cpp
  app/Watch.cpp
  platform/gdifont.cpp
  platform/glyphbake.cpp
  platform/headless/headless.cpp
  platform/imagefile.cpp
  platform/pngwrite.cpp
  platform/sdl/screenshot.cpp
  platform/sdl/sdldevice.cpp
  platform/soundfile.cpp
  platform/storyzip.cpp
)
set(MORIVEL_DESKTOP_MAIN
  main.cpp
)

# The browser's entry, device, font layer and synthesizer bridge.
set(MORIVEL_WEB_SOURCES
  app/Webmain.cpp
  platform/web/fluidbridge.cpp
  platform/web/speechbridge.cpp
  platform/web/webdevice.cpp
  platform/web/webfont.cpp
)

get_filename_component(_morivel_src ${CMAKE_CURRENT_LIST_DIR}/../src ABSOLUTE)
foreach(_list MORIVEL_SHARED_SOURCES MORIVEL_DESKTOP_SOURCES MORIVEL_DESKTOP_MAIN MORIVEL_WEB_SOURCES)
  list(TRANSFORM ${_list} PREPEND ${_morivel_src}/)
endforeach()
