# bash completion for relaybridge: its options and the configuration file.

_relaybridge() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD - 1]}
  case $prev in
    --config)
      COMPREPLY=($(compgen -f -- "$cur"))
      return ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "--config --help --version" -- "$cur"))
  fi
}
complete -F _relaybridge relaybridge
