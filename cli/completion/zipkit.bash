# bash completion for zipkit
_zipkit() {
  local cur prev cmd
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  local commands="list test extract add update replace freshen delete rename comment help"
  if [[ $COMP_CWORD -eq 1 ]]; then
    COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
    return
  fi
  cmd=${COMP_WORDS[1]}
  case $prev in
    -d) COMPREPLY=($(compgen -d -- "$cur")); return ;;
    --level) COMPREPLY=($(compgen -W "1 3 5 9" -- "$cur")); return ;;
    --password|--span|--split|--threads|--name|-x|--exclude) return ;;
  esac
  local opts
  case $cmd in
    help) COMPREPLY=($(compgen -W "$commands" -- "$cur")); return ;;
    list) opts="-v --verbose -q --quiet --json -x --exclude --help" ;;
    test) opts="-v --verbose -q --quiet -x --exclude --password --threads --help" ;;
    extract) opts="-d -j --junk-paths --paths -o --overwrite -n --never -u --update -f --freshen
                   -p --stdout -v --verbose -q --quiet -x --exclude --password --threads --help" ;;
    add|update|replace) opts="--name --recurse --symlinks --paths --strip-paths --level --store --method --password
                              --encrypt --split --span --threads --help" ;;
    freshen) opts="--level --store --password --threads --help" ;;
    *) opts="--help" ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$opts" -- "$cur"))
  elif [[ $COMP_CWORD -eq 2 && $cmd != add && $cmd != update && $cmd != replace ]]; then
    COMPREPLY=($(compgen -f -X '!*.[zZ][iI][pP]' -- "$cur") $(compgen -d -- "$cur"))
  else
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}
complete -o filenames -F _zipkit zipkit
