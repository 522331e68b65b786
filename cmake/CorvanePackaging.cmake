# The Debian package: `cmake --build BUILD --target package` makes
# BUILD/corvane-audio-extractor_VERSION_ARCH.deb with both programs and everything the install
# rules put in place. The version is the project's; the dependencies come from the binaries.

set(CORVANE_PACKAGE_NAME corvane-audio-extractor)
set(CORVANE_PACKAGE_MAINTAINER "Corvane Audio Extractor developers <corvane@example.org>"
    CACHE STRING "The package's maintainer, as Debian writes it: NAME <EMAIL>")
set(CORVANE_PROJECT_URL "https://corvane.example.org/corvane-audio-extractor"
    CACHE STRING "The project's home page; the software centre's screenshot is found below it")
# The AppStream component ID, a reverse domain name.
set(CORVANE_APP_ID org.corvane.AudioExtractor)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${CORVANE_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "play game sound banks and extract their sounds as WAV")
# The summary is the control file's first description line; this is the text below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Corvane Audio Extractor opens the sound banks that games keep their sound
effects, voices and music in (FSB3, FSB4 and FSB5 files, .bank files of game
audio projects, and banks inside game asset files), lists them with the name
of their first sound, plays that sound and saves it as an uncompressed PCM
WAV file, for one bank or for every bank listed. It decodes PCM, MPEG Layer
II/III, Vorbis, FADPCM and the common ADPCM codecs, never writes outside the
folder chosen, and says plainly what it cannot read.
.
The package also holds corvane-extract, a command-line companion that lists
banks and extracts their sounds in batches, on all cores of a machine.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CORVANE_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the binaries link is found by dpkg-shlibdeps and added to this. Seven libraries are
# loaded at run time, so no link shows them: SDL 2 and libsamplerate, opened by the engine's
# audio output (libsamplerate also to convert the sounds a rebuilt bank takes in), libsndfile,
# opened to read those sounds, libFLAC, opened at the first FLAC file written, libvorbisenc and
# libmp3lame, opened at the first Vorbis or MPEG sub-sound a rebuild encodes, and Qt's SVG
# image and icon-engine plugins, for the window icon.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libsdl2-2.0-0, libsamplerate0, libsndfile1, libflac12, libvorbisenc2, libmp3lame0, libqt6svg6")
# Directories as Debian has them, whatever the umask of the one who builds.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                                GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
