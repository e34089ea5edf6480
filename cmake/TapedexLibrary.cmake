# The folders of the source tree are the layers of the program. Every header is included
# as "folder/name.h", but the source root is on no include path: each folder gets an
# include root of its own in the build tree that holds only a link to that folder. A
# target sees a folder's headers only when it links that folder's library, so an include
# that reaches up the layers does not build.

# tapedex_include_root(FOLDER OUT): makes FOLDER's include root and sets OUT to its path.
function(tapedex_include_root folder out)
  set(root ${CMAKE_BINARY_DIR}/include/${folder})
  if(NOT EXISTS ${root}/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# tapedex_library(NAME [PUBLIC lib...] [PRIVATE lib...]): the .cc files of the current
# folder as the static library NAME (an interface library when the folder holds headers
# only), exposing the folder's headers to whoever links it. PUBLIC lists the layers
# that the folder's headers include; PRIVATE those that only its .cc files use.
function(tapedex_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PUBLIC;PRIVATE")
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  tapedex_include_root(${folder} root)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  list(FILTER sources EXCLUDE REGEX "/main\\.cc$")
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${root})
    target_link_libraries(${name} PUBLIC ${arg_PUBLIC} PRIVATE ${arg_PRIVATE})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${root})
    target_link_libraries(${name} INTERFACE ${arg_PUBLIC} ${arg_PRIVATE})
  endif()
endfunction()
