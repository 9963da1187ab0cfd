# bash completion for kelvaro-cli
_kelvaro_cli() {
    local cur prev words cword
    _init_completion -s || return

    local common="-h --help -q --quiet -v --verbose --utc --language"
    local filter="--name --modified --created --at-least --at-most --hide-overwritten --hide-temporary --zone-identifiers"
    local cmd="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
        scan | undelete | drives | preview | messages) cmd=${words[i]}; break ;;
        esac
    done

    case $prev in
    --sort)
        COMPREPLY=($(compgen -W "name path status size created modified" -- "$cur"))
        return ;;
    --target)
        _filedir -d
        return ;;
    --out)
        _filedir png
        return ;;
    --language | --name | --modified | --created | --at-least | --at-most | --id | --width)
        return ;;
    esac

    if [[ $cur == -* ]]; then
        local opts
        case $cmd in
        scan) opts="$common --json --tsv --stats --sort --desc $filter" ;;
        undelete) opts="$common --target --flat --id --no-times --json --stats --allow-same-disk $filter" ;;
        drives) opts="$common --json" ;;
        preview) opts="$common --id --out --width --admin" ;;
        messages) opts="$common" ;;
        *) opts="$common --version" ;;
        esac
        COMPREPLY=($(compgen -W "$opts" -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi

    case $cmd in
    "") COMPREPLY=($(compgen -W "scan undelete drives preview messages" -- "$cur")) ;;
    messages) ;;
    *)
        # Volumes: image files, and the block devices under /dev.
        _filedir
        if [[ $cur == /dev/* ]]; then
            local dev
            for dev in /dev/sd* /dev/mmcblk* /dev/nvme* /dev/vd* /dev/loop* /dev/mapper/*; do
                [[ -b $dev && $dev == "$cur"* ]] && COMPREPLY+=("$dev")
            done
        fi
        ;;
    esac
} &&
    complete -F _kelvaro_cli kelvaro-cli
