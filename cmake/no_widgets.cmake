# Fails when a source of a logic library includes a Qt Widgets header.
# Input: SOURCE_LIST (a file holding the library's sources as a CMake list),
# WIDGETS_DIR (the QtWidgets include folder), OTHER_DIRS (the include
# folders of the Qt modules the logic libraries may use) and STAMP (touched
# when every source passes).
file(READ "${SOURCE_LIST}" sources)
set(bad "")
foreach(src IN LISTS sources)
  file(STRINGS "${src}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*<[^>]+>")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*<([^>]+)>.*" "\\1" header "${line}")
    set(widget FALSE)
    if(header MATCHES "^QtWidgets/")
      set(widget TRUE)
    elseif(EXISTS "${WIDGETS_DIR}/${header}")
      # Forwarders that Qt also keeps in another module do not count.
      set(widget TRUE)
      foreach(dir IN LISTS OTHER_DIRS)
        if(EXISTS "${dir}/${header}")
          set(widget FALSE)
        endif()
      endforeach()
    endif()
    if(widget)
      list(APPEND bad "${src}: <${header}>")
    endif()
  endforeach()
endforeach()
if(bad)
  list(JOIN bad "\n  " text)
  message(FATAL_ERROR "Only app/ may include Qt Widgets; found:\n  ${text}")
endif()
file(TOUCH "${STAMP}")
