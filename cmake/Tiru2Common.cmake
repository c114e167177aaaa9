# Settings shared by every target of the project.

# Stable plug-in identity: hosts key saved projects on these. Never change them.
set(TIRU2_LV2_URI "https://tiru2.audio/plugins/tiru2-eq")

# Debian's JUCE is repacked: Ogg/FLAC come unbundled, and we need neither the web view nor curl.
set(TIRU2_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_USE_LAME_AUDIO_FORMAT=0
    JUCE_USE_WINDOWS_MEDIA_FORMAT=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_DISABLE_JUCE_VERSION_PRINTING=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

# The linear-phase convolutions run on Debian's single-precision FFTW (libfftw3-dev), found
# through pkg-config and linked statically with its symbols kept private, so a host's own FFTW
# cannot interpose. JUCE's FFT stays on its own fallback engine.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TIRU2_FFTW3F REQUIRED fftw3f)
find_library(TIRU2_FFTW3F_STATIC NAMES libfftw3f.a HINTS ${TIRU2_FFTW3F_LIBRARY_DIRS} REQUIRED)
add_library(tiru2_fftw INTERFACE)
target_include_directories(tiru2_fftw INTERFACE ${TIRU2_FFTW3F_INCLUDE_DIRS})
target_link_libraries(tiru2_fftw INTERFACE ${TIRU2_FFTW3F_STATIC})
target_link_options(tiru2_fftw INTERFACE "LINKER:--exclude-libs,libfftw3f.a")

# Filter results are specified to the bit: no fused multiply-add contraction anywhere.
add_compile_options(-ffp-contract=off)

option(TIRU2_WERROR "Treat warnings in the project's own code as errors" OFF)

# JUCE's recommended warnings for the project's own sources. JUCE's module sources are
# compiled inside the same targets but are not ours to warn about, so the flags go on the
# source files rather than on the targets.
get_target_property(TIRU2_WARNING_FLAGS juce::juce_recommended_warning_flags INTERFACE_COMPILE_OPTIONS)
if(TIRU2_WERROR)
    list(APPEND TIRU2_WARNING_FLAGS -Werror)
endif()

function(tiru2_warnings)
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS ${TIRU2_WARNING_FLAGS})
endfunction()

# Sanitizer builds: -DTIRU2_SANITIZE=address,undefined or -DTIRU2_SANITIZE=thread.
set(TIRU2_SANITIZE "" CACHE STRING "Sanitizers to build with (address,undefined or thread)")
if(TIRU2_SANITIZE)
    add_compile_options(-fsanitize=${TIRU2_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all -g)
    add_link_options(-fsanitize=${TIRU2_SANITIZE})
    if(TIRU2_SANITIZE MATCHES "undefined")
        # JUCE 7's MemoryBlock hands null pointers with a zero size to memcpy/memcmp (empty
        # blocks compared or copied): harmless, but reported by this one check.
        add_compile_options(-fno-sanitize=nonnull-attribute)
    endif()
endif()

# Fuzzing configuration (clang): every target gets coverage instrumentation for libFuzzer.
option(TIRU2_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(TIRU2_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Sanitizer runtimes own malloc: the tests' allocation counter stands down there. Functions
# compiled in several versions for the CPU are chosen by a resolver that runs before any
# sanitizer runtime is up, so instrumented builds keep one version.
if(TIRU2_SANITIZE)
    add_compile_definitions(TIRU2_NO_MALLOC_HOOK=1)
endif()
if(TIRU2_SANITIZE OR TIRU2_FUZZ)
    add_compile_definitions(TIRU2_NO_VECTOR_CLONES=1)
endif()
