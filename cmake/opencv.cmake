# OpenCV's core and image processing, for the benchmarks' peers and the
# tests' reference resampling; never linked into the program. Debian's
# libopencv-imgproc-dev (what scripts/setup installs) has the headers and
# libraries without the CMake package files of the whole libopencv-dev, so
# those are looked for directly when the package is not. Sets OpenCV_FOUND,
# OpenCV_INCLUDE_DIRS and OpenCV_LIBS.
find_package(OpenCV QUIET COMPONENTS core imgproc)
if(NOT OpenCV_FOUND)
  find_path(BRELVO_OPENCV_INCLUDE opencv2/imgproc.hpp PATH_SUFFIXES opencv4)
  find_library(BRELVO_OPENCV_CORE opencv_core)
  find_library(BRELVO_OPENCV_IMGPROC opencv_imgproc)
  if(BRELVO_OPENCV_INCLUDE AND BRELVO_OPENCV_CORE AND BRELVO_OPENCV_IMGPROC)
    set(OpenCV_FOUND TRUE)
    set(OpenCV_INCLUDE_DIRS ${BRELVO_OPENCV_INCLUDE})
    set(OpenCV_LIBS ${BRELVO_OPENCV_IMGPROC} ${BRELVO_OPENCV_CORE})
  endif()
endif()
