# Empties the fuzz tests' scratch folder, with a folder for each target's
# new inputs, and makes the folder for crashes.
file(REMOVE_RECURSE ${SCRATCH})
file(GLOB targets LIST_DIRECTORIES false ${CMAKE_CURRENT_LIST_DIR}/*_fuzz.cpp)
foreach(target ${targets})
  get_filename_component(name ${target} NAME_WE)
  string(REGEX REPLACE "_fuzz$" "" name ${name})
  file(MAKE_DIRECTORY ${SCRATCH}/${name})
endforeach()
file(MAKE_DIRECTORY ${CRASHES})
