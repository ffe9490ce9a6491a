# veltrane_windows_dll(target): a DLL of ours that hands back what the
# statically linked posix-thread runtime takes, so hosts can load and unload it
# any number of times (dll_runtime.h says what and how).
function(veltrane_windows_dll target)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/once_and_keys.cpp
    ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/mutexes.cpp ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/unload.cpp)
  target_link_options(${target} PRIVATE
    -Wl,--wrap=pthread_once,--wrap=pthread_key_create,--wrap=pthread_key_delete
    -Wl,--wrap=pthread_getspecific,--wrap=pthread_setspecific
    -Wl,--wrap=pthread_mutex_lock,--wrap=pthread_mutex_timedlock,--wrap=pthread_mutex_trylock
    -Wl,--wrap=pthread_mutex_unlock,--wrap=pthread_mutex_destroy)
endfunction()
