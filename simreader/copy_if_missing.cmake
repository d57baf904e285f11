# cmake -DFROM=<file> -DTO=<file> -P copy_if_missing.cmake: copies FROM to TO unless TO exists.
if(NOT EXISTS "${TO}")
  configure_file("${FROM}" "${TO}" COPYONLY)
endif()
