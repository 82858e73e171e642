# cmake -D PROJECT_SOURCE_DIR=DIR -D PROJECT_VERSION=V -D PROJECT_NAME=N -P changelog_rule.cmake
# The changelog's rules, as a tree's configuration applies them, to DIR/CHANGELOG.md alone.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/Changelog.cmake)
message(STATUS "CHANGELOG.md holds, and dates ${PROJECT_VERSION} ${changelog_date_mdoc}")
