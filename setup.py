# The pip build of the Python 3 module: setuptools hands the one extension,
# clib, to the project's own CMake build (target clib_py3, the same sources
# and flags as `make`), then copies the built module into the wheel. The
# metadata lives in pyproject.toml.
#
# Environment: CMAKE (the cmake to run), CMAKE_BUILD_PARALLEL_LEVEL (jobs;
# 2 by default).
import os
import shutil
import subprocess
import sys
import sysconfig

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        cmake = os.environ.get("CMAKE", "cmake")
        build = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        configure = [cmake, "-S", HERE, "-B", build,
                     "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                     "-DCLIB_PYTHON2=OFF", "-DCLIB_TESTS=OFF",
                     "-DPYTHON3=" + sys.executable]
        if shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        if not os.path.exists(os.path.join(build, "CMakeCache.txt")):
            subprocess.check_call(configure)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "2")
        subprocess.check_call([cmake, "--build", build, "--target", "clib_py3", "-j", jobs])
        built = os.path.join(build, "py3", "clib" + sysconfig.get_config_var("EXT_SUFFIX"))
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(built, target)


setup(
    ext_modules=[Extension("clib", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    packages=[],
    py_modules=[],
    # Beside the project's CMake folder build/, not inside it.
    options={"build": {"build_base": "build-pip"}},
)
