# bash completion for relayctl: commands, options, and the controller and channel names of
# the controllers file (asked of relayctl itself, with "relayctl names").

_relayctl() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD - 1]}
  local program=${COMP_WORDS[0]}
  local command="" i
  local -a config=() hosts=()
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      --config) config=(--config "${COMP_WORDS[i + 1]}"); ((i++)) ;;
      --lock-dir) ((i++)) ;;
      -H | --host) hosts+=("${COMP_WORDS[i + 1]}"); ((i++)) ;;
      -p | --port | -t | --timeout | -r | --retries | --lock-timeout | --delay | --stagger | \
        --interval | --count) ((i++)) ;;
      -*) ;;
      *) [[ -z $command ]] && command=${COMP_WORDS[i]} ;;
    esac
  done

  case $prev in
    -H | --host)
      COMPREPLY=($(compgen -W "all $("$program" "${config[@]}" names 2>/dev/null)" -- "$cur"))
      return ;;
    --config)
      COMPREPLY=($(compgen -f -- "$cur"))
      return ;;
    --lock-dir)
      COMPREPLY=($(compgen -d -- "$cur"))
      return ;;
    -p | --port | -t | --timeout | -r | --retries | --lock-timeout | --delay | --stagger | \
      --interval | --count)
      return ;;
  esac

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "-H --host -p --port -t --timeout -r --retries --config
      --lock-timeout --lock-dir --json -q --quiet -h --help -V --version --delay --stagger --interval
      --count" -- "$cur"))
    return
  fi
  if [[ -z $command ]]; then
    COMPREPLY=($(compgen -W "status inputs outputs get on off toggle set cycle watch names" \
      -- "$cur"))
    return
  fi
  case $command in
    on | off | toggle | cycle | get)
      local names="" host
      for host in "${hosts[@]}"; do
        names+=" $("$program" "${config[@]}" names "$host" 2>/dev/null | cut -d' ' -f2-)"
      done
      COMPREPLY=($(compgen -W "1 2 3 4 5 6 7 8 all $names" -- "$cur")) ;;
    names)
      COMPREPLY=($(compgen -W "$("$program" "${config[@]}" names 2>/dev/null)" -- "$cur")) ;;
  esac
}
complete -F _relayctl relayctl
