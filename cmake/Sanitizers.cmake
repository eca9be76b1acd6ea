# Sanitizer builds apply to everything compiled here, so that libraries and
# tests agree on the instrumentation.
if(MEASURE_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(MEASURE_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT MEASURE_SANITIZE STREQUAL "")
    message(FATAL_ERROR "MEASURE_SANITIZE must be empty, 'address' or 'thread'")
endif()

# Fuzz builds instrument every library for coverage and memory errors; each
# fuzz target links the fuzzer's main with -fsanitize=fuzzer itself.
if(MEASURE_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
