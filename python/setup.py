"""Builds the pcxfilter wheel around an existing build of the project: the package's Python
files, and libpcxread, the module and libhostutil copied beside them from the build's bin
directory (build/release/bin, or PCXFILTER_LIB_DIR). Nothing is compiled here; the wheel is
tagged for this platform since it carries its shared libraries."""
import os
import re
import shutil

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py
from wheel.bdist_wheel import bdist_wheel

HERE = os.path.dirname(os.path.abspath(__file__))


def project_version():
    """The version in the top-level CMakeLists.txt, the one the libraries report."""
    with open(os.path.join(HERE, "..", "CMakeLists.txt"), encoding="utf-8") as cmake:
        found = re.search(r"project\(pcxfilter\s+VERSION\s+([0-9.]+)", cmake.read())
    if not found:
        raise SystemExit("no project(pcxfilter VERSION ...) in ../CMakeLists.txt")
    return found.group(1)


# libhostutil under its SONAME (libhostutil.so.MAJOR), the name libpcxread and the module ask for.
LIBRARIES = ["libpcxread.so", "libpcxfilter.so",
             "libhostutil.so." + project_version().split(".")[0]]


class BuildWithLibraries(build_py):
    def run(self):
        super().run()
        source = os.environ.get("PCXFILTER_LIB_DIR",
                                os.path.join(HERE, "..", "build", "release", "bin"))
        missing = [name for name in LIBRARIES if not os.path.isfile(os.path.join(source, name))]
        if missing:
            raise SystemExit("%s: no %s; build the release preset first (cmake --preset release "
                             "&& cmake --build --preset release) or set PCXFILTER_LIB_DIR"
                             % (source, ", ".join(missing)))
        target = os.path.join(self.build_lib, "pcxfilter")
        for name in LIBRARIES:
            shutil.copyfile(os.path.join(source, name), os.path.join(target, name))


class BinaryDistribution(Distribution):
    """Carries shared libraries: installed into platlib, in a wheel for one platform."""

    def has_ext_modules(self):
        return True


class PlatformWheel(bdist_wheel):
    """Any Python 3 on this platform: the libraries are called through ctypes, not the C API."""

    def get_tag(self):
        _, _, platform = super().get_tag()
        return "py3", "none", platform


setup(version=project_version(), distclass=BinaryDistribution,
      cmdclass={"build_py": BuildWithLibraries, "bdist_wheel": PlatformWheel})
