# The "// links: a b" first line of a test, benchmark or fuzz source names what
# it links besides its own module: a module name becomes vt_<name>, a name with
# "::" is an imported target taken as it is (LibArchive::LibArchive).
function(vt_links_of src out_var)
  file(STRINGS ${src} first_line LIMIT_COUNT 1)
  set(libs)
  if(first_line MATCHES "^// links: (.*)$")
    string(REPLACE " " ";" names "${CMAKE_MATCH_1}")
    foreach(name IN LISTS names)
      if(name MATCHES "::")
        list(APPEND libs ${name})
      else()
        list(APPEND libs vt_${name})
      endif()
    endforeach()
  endif()
  set(${out_var} ${libs} PARENT_SCOPE)
endfunction()
