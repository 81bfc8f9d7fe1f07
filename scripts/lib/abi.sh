# pcxread_abi LIBRARY SOURCE_DIR: the public ABI of a built libpcxread (one with debug info), as
# abidw writes it, on stdout: the exported pcxread_* functions with their symbol versions and
# the types of include/pcxread/ they reach, with no path of the machine that made it. The stored
# baseline and the test's look at a fresh build both come from here, so they differ only where
# the libraries do.
pcxread_abi() {
    local library=$1 source=$2
    abidw --headers-dir "$source/include/pcxread" --drop-private-types --exported-interfaces-only \
          --no-elf-needed --no-corpus-path --no-comp-dir-path --no-show-locs --type-id-style hash \
          "$library" | sed "s|path='$source/|path='|"
}
