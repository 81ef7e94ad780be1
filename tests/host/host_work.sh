# Sourced by the host picture tests after they set HERE (this folder): a
# work folder removed on exit, holding the world image the host and the
# engine load from their module folder.
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cp /usr/share/xplanet/images/earth.jpg "$WORK/Navigation.jpg"
export ORBELUNE_HOST_MODULE_DIR=$WORK ORBELUNE_ENGINE_MODULE_DIR=$WORK

# make_relief TOOL [PLUGIN]: the demo terrain, its colour relief and its
# city in $WORK, as scripts/demo.sh makes them; the tool's output is shown
# only when it fails.
make_relief() {
    bash "$HERE/../../scripts/demo_relief.sh" "$1" "$WORK" "${@:2}" >"$WORK/make.txt" 2>&1 ||
        { cat "$WORK/make.txt"; exit 1; }
}

# against_reference PICTURE REFERENCE [--update]: with --update the picture
# becomes the reference and the test ends; otherwise both are converted to
# $WORK/picture.ppm and $WORK/reference.ppm for the check to compare.
against_reference() {
    if [[ "${3:-}" == "--update" ]]; then
        cp "$1" "$2"
        exit 0
    fi
    convert "$1" ppm:- >"$WORK/picture.ppm"
    convert "$2" ppm:- >"$WORK/reference.ppm"
}
