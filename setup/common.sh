# Shared set-up for ./play and ./test: installs missing packages, configures and builds.
# Sourced, not run.

root_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

install_packages() {
    local missing=()
    local package
    while read -r package; do
        [[ -z "$package" || "$package" == \#* ]] && continue
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done < "$root_dir/setup/packages.txt"
    if (( ${#missing[@]} > 0 )); then
        echo "Installing: ${missing[*]}"
        local sudo=""
        [[ $(id -u) -ne 0 ]] && sudo="sudo"
        $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
        $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
    fi
}

# build_tree DIR [cmake options...]: configures DIR, then builds what changed (only the target
# named by BUILD_TARGET when that is set). A tree configured with other options than the ones asked
# for now is configured again with them (a tree built once without -DBRAKMOR_WERROR=ON must not
# hide a warning that fails CI), so pass every option that matters explicitly, both ways.
build_tree() {
    local dir="$1"
    shift
    local asked="$*"
    if [[ ! -f "$dir/build.ninja" || "$(cat "$dir/.brakmor-options" 2>/dev/null)" != "$asked" ]]; then
        cmake -S "$root_dir" -B "$dir" -G Ninja "$@"
        printf '%s' "$asked" > "$dir/.brakmor-options"
    fi
    cmake --build "$dir" ${BUILD_TARGET:+--target "$BUILD_TARGET"}
}
