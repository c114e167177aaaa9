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

# JUCE's FFT (and with it the convolutions of the linear-phase mode) can run on FFTW, linked
# statically and kept private so a host's own FFTW cannot interpose. It is faster, but with the
# plan flags JUCE uses, FFTW allocates a buffer on every transform - on the audio thread - so
# it is off by default and kept only for measurements.
option(TIRU2_USE_FFTW "Run JUCE's FFT on FFTW (allocates on the audio thread)" OFF)
add_library(tiru2_fftw INTERFACE)
if(TIRU2_USE_FFTW)
    find_library(TIRU2_FFTW3F_STATIC NAMES libfftw3f.a REQUIRED)
    target_link_libraries(tiru2_fftw INTERFACE ${TIRU2_FFTW3F_STATIC})
    target_link_options(tiru2_fftw INTERFACE "LINKER:--exclude-libs,libfftw3f.a")
    list(APPEND TIRU2_JUCE_DEFINITIONS JUCE_DSP_USE_STATIC_FFTW=1)
endif()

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

# Sanitizer runtimes own malloc: the tests' allocation counter stands down there.
if(TIRU2_SANITIZE)
    add_compile_definitions(TIRU2_NO_MALLOC_HOOK=1)
endif()
