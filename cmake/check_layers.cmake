# The layers of the program and what each may use. A layer includes headers of its own folders and
# of the layers below it, never above. SQL stays in the store and the books: the outputs and the
# server reach the data only through their operations, so they include neither SQLite nor the
# store's connection, and hold no connection of their own.
#
# Runs at configure time (included with PLOVEX_SOURCE_DIR set) and before every build of the
# libraries (cmake -DPLOVEX_SOURCE_DIR=... -P check_layers.cmake); a breach stops either with the
# file, the line and the rule it breaks.

cmake_policy(SET CMP0057 NEW)  # if(... IN_LIST ...) in script mode

set(PLOVEX_LAYERS common crypto store books outputs server)
set(PLOVEX_LAYER_common common platform)
set(PLOVEX_LAYER_crypto crypto_vault)
set(PLOVEX_LAYER_store database)
set(PLOVEX_LAYER_books accounting)
set(PLOVEX_LAYER_outputs pdf_gen excel_export)
set(PLOVEX_LAYER_server server)

# The layer's position (0 for common) of a folder under src/, or -1 for one of no layer.
function(plovex_layer_of folder out_rank out_name)
  set(rank 0)
  foreach(layer IN LISTS PLOVEX_LAYERS)
    if(folder IN_LIST PLOVEX_LAYER_${layer})
      set(${out_rank} ${rank} PARENT_SCOPE)
      set(${out_name} ${layer} PARENT_SCOPE)
      return()
    endif()
    math(EXPR rank "${rank} + 1")
  endforeach()
  set(${out_rank} -1 PARENT_SCOPE)
  set(${out_name} "" PARENT_SCOPE)
endfunction()

# The layers above the books, and what their files may not write: SQLite's headers, the store's
# connection, a connection.
set(PLOVEX_LAYERS_WITHOUT_SQL outputs server)
set(PLOVEX_FORBIDDEN_SQL_INCLUDE "#[ \t]*include[ \t]*(<sqlite3\\.h>|<SQLiteCpp/|\"database/connection\\.hpp\")")
set(PLOVEX_FORBIDDEN_CONNECTION "(^|[^A-Za-z0-9_])Connection[ \t]*[&*]")

function(plovex_check_layers source_dir)
  file(GLOB_RECURSE files RELATIVE ${source_dir}/src ${source_dir}/src/*.cpp ${source_dir}/src/*.hpp
       ${source_dir}/src/*.in)
  set(breaches "")
  foreach(file IN LISTS files)
    string(REGEX REPLACE "/.*" "" folder "${file}")
    plovex_layer_of(${folder} own_rank own_layer)
    if(own_rank EQUAL -1)
      continue()
    endif()
    # Only the lines that can breach a rule are read; the line's text names the place.
    file(STRINGS ${source_dir}/src/${file} lines REGEX "#[ \t]*include|Connection")
    foreach(line IN LISTS lines)
      string(STRIP "${line}" shown)
      if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([A-Za-z0-9_]+)/")
        plovex_layer_of(${CMAKE_MATCH_1} used_rank used_layer)
        if(used_rank GREATER own_rank)
          string(APPEND breaches "\n  src/${file}: ${shown}: the ${own_layer} layer includes ${CMAKE_MATCH_1}/, "
                 "of the ${used_layer} layer above it")
        endif()
      endif()
      if(own_layer IN_LIST PLOVEX_LAYERS_WITHOUT_SQL)
        if(line MATCHES "${PLOVEX_FORBIDDEN_SQL_INCLUDE}")
          string(APPEND breaches "\n  src/${file}: ${shown}: the ${own_layer} layer may not include SQLite or "
                 "the store's connection; it reaches the data only through the store's and the books' operations")
        elseif(line MATCHES "${PLOVEX_FORBIDDEN_CONNECTION}" AND NOT line MATCHES "^[ \t]*//")
          string(APPEND breaches "\n  src/${file}: ${shown}: the ${own_layer} layer may not hold a database "
                 "connection; it reaches the data only through the store's and the books' operations")
        endif()
      endif()
    endforeach()
  endforeach()
  if(breaches)
    message(FATAL_ERROR "The layers are breached:${breaches}")
  endif()
endfunction()

if(NOT PLOVEX_SOURCE_DIR)
  message(FATAL_ERROR "check_layers.cmake needs -DPLOVEX_SOURCE_DIR=<the checkout>")
endif()
plovex_check_layers(${PLOVEX_SOURCE_DIR})
if(PLOVEX_LAYERS_STAMP)
  file(TOUCH ${PLOVEX_LAYERS_STAMP})
endif()
