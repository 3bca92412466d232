# Everything here comes from Debian 12's archive (see scripts/install-deps.sh).
find_package(Qt6 6.4 REQUIRED COMPONENTS
  Core Gui Widgets Network WebSockets Sql Multimedia Svg OpenGL OpenGLWidgets DBus
  HttpServer Test Concurrent)
find_package(QCoro6 REQUIRED COMPONENTS Core Network WebSockets)
find_package(Qt6Keychain REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(ZXing REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(SQLite3 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(MPV REQUIRED IMPORTED_TARGET mpv)
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
# Voice clips are encoded to AAC in .m4a with FFmpeg's libraries.
pkg_check_modules(LIBAV REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil)
# The voice engine: pipelines of Debian's GStreamer plugins (Opus, RTP, SRTP, UDP, audio devices).
pkg_check_modules(GST REQUIRED IMPORTED_TARGET gstreamer-1.0 gstreamer-app-1.0 gstreamer-net-1.0 gstreamer-rtp-1.0 gio-2.0)
# A call's microphone and speaker: the sound server's own client library (PulseAudio's
# protocol, which PipeWire serves too), one thread per call for devices and pacing.
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
# The clipboard is read on a worker through a connection of its own to the X server
# (src/platform/clipboard_reader): Qt's own reading waits for the owner on the UI thread.
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
# Both are opened at run time on first use (src/platform/media_library): the program
# builds against their headers only; media_link_check links them to prove every name.
add_library(jixun_media_headers INTERFACE)
target_include_directories(jixun_media_headers INTERFACE
  $<TARGET_PROPERTY:PkgConfig::MPV,INTERFACE_INCLUDE_DIRECTORIES>
  $<TARGET_PROPERTY:PkgConfig::LIBAV,INTERFACE_INCLUDE_DIRECTORIES>)
target_link_libraries(jixun_media_headers INTERFACE ${CMAKE_DL_LIBS})

qcoro_enable_coroutines()
