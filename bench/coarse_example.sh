# Sourced by the model folder scripts: the example town with a coarse mesh
# (maxtrianglesize 1000, the Triangle library) in $1/base, and a model of it
# built by the brindle program $2 as $1/base/built.model.
coarseExample() {
    mkdir "$1/base"
    cp -r "$root/examples/town/." "$1/base/"
    sed -i 's|<maxtrianglesize>20</maxtrianglesize>|<maxtrianglesize>1000</maxtrianglesize>|; s|<triangulator>2|<triangulator>1|' \
        "$1/base/control.xml"
    (cd "$1/base" && "$2" control.xml built >/dev/null 2>&1)
    rm -f "$1/base/built.model.lock"
}
