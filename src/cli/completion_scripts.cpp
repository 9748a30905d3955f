// The completion scripts. Each one hands the words typed so far (the one
// under the cursor last, possibly empty) to "PROG __complete" and reads back
// "name<TAB>description" lines and a final ":directive" line; directive bit
// 4 means "offer no file names".
#include <cctype>
#include <string>

#include "cli/command.h"
#include "cli/go_text.h"

namespace vt::cli {

namespace {

// Passes words 1 through COMP_CWORD, so the current word comes last. With IFS set to newline, each
// output line becomes one array element. The last element is the directive, and only the text
// before the tab enters COMPREPLY. With no candidates and bit 4 clear, "compopt -o default" gives
// bash's file completion.
constexpr const char* kBash = R"(# bash completion for PROG
__FN_complete() {
    local IFS=$'\n'
    local -a lines
    lines=($("${COMP_WORDS[0]}" __complete "${COMP_WORDS[@]:1:COMP_CWORD}" 2>/dev/null))
    local n=${#lines[@]}
    (( n == 0 )) && return 0
    local directive="${lines[n-1]#:}"
    unset 'lines[n-1]'
    COMPREPLY=()
    local line
    for line in "${lines[@]}"; do
        COMPREPLY+=("${line%%$'\t'*}")
    done
    if (( ${#COMPREPLY[@]} == 0 && (directive & 4) == 0 )); then
        compopt -o default 2>/dev/null
    fi
    return 0
}
complete -F __FN_complete PROG
)";

// words[2,CURRENT] includes the current word. Colons in names are escaped because _describe splits
// name from description at the first unescaped colon. The closing block runs the function directly
// when autoloaded under its own name, and registers it with compdef when sourced.
constexpr const char* kZsh = R"(#compdef PROG
# zsh completion for PROG
_FN() {
    local -a lines completions
    local line name desc directive
    lines=("${(@f)$(${words[1]} __complete "${(@)words[2,CURRENT]}" 2>/dev/null)}")
    (( ${#lines} == 0 )) && return 1
    directive=${lines[-1]#:}
    lines=("${(@)lines[1,-2]}")
    for line in "${lines[@]}"; do
        [[ -z $line ]] && continue
        name=${line%%$'\t'*}
        desc=${line#*$'\t'}
        completions+=("${name//:/\\:}:${desc}")
    done
    if (( ${#completions} )); then
        _describe 'PROG' completions
    elif (( (${directive:-0} & 4) == 0 )); then
        _files
    fi
}
if [ "$funcstack[1]" = "_FN" ]; then
    _FN "$@"
else
    compdef _FN PROG
fi
)";

// "commandline -opc" gives the tokens before the cursor and "-ct" the token being typed, which is
// quoted so an empty token still arrives. floor(d/4)%2 reads bit 4. Because "-f" turns off fish's
// file completion, file names come only from __fish_complete_path.
constexpr const char* kFish = R"(# fish completion for PROG
function __FN_complete
    set -l words (commandline -opc)
    set -l current (commandline -ct)
    set -l out ($words[1] __complete $words[2..-1] "$current" 2>/dev/null)
    test (count $out) -eq 0; and return
    set -l directive (string replace -r '^:' '' -- $out[-1])
    set -e out[-1]
    if test (count $out) -eq 0; and test (math "floor($directive / 4) % 2") -eq 0
        __fish_complete_path "$current"
        return
    end
    printf '%s\n' $out
end
complete -c PROG -f -a '(__FN_complete)'
)";

// Only elements starting before the cursor are kept. An empty current word is not a command
// element, so it is appended explicitly: as '' where empty arguments reach native programs, or as
// '""' otherwise. Every output line except the last becomes a result, and the name doubles as the
// description when there is none.
constexpr const char* kPowerShell = R"(# powershell completion for PROG
Register-ArgumentCompleter -CommandName 'PROG' -Native -ScriptBlock {
    param($WordToComplete, $CommandAst, $CursorPosition)
    $words = @($CommandAst.CommandElements |
        Where-Object { $_.Extent.StartOffset -lt $CursorPosition } |
        ForEach-Object { $_.ToString() })
    $program = $words[0]
    $rest = @($words | Select-Object -Skip 1)
    if ($WordToComplete -eq '') {
        # An empty argument reaches a native program only in the newer mode.
        if ($PSVersionTable.PSVersion -ge [version]'7.3' -and $PSNativeCommandArgumentPassing -ne 'Legacy') {
            $rest += ''
        } else {
            $rest += '""'
        }
    }
    $out = @(& $program __complete @rest 2>$null)
    if ($out.Count -eq 0) { return }
    $out | Select-Object -SkipLast 1 | Where-Object { $_ -ne '' } | ForEach-Object {
        $name, $desc = $_ -split "`t", 2
        if (-not $desc) { $desc = $name }
        [System.Management.Automation.CompletionResult]::new($name, $name, 'ParameterValue', $desc)
    }
}
)";

// A shell function name made from the program name.
std::string functionName(std::string_view program) {
  // Every byte that is not alphanumeric becomes "_". For example, "my-tool" gives "my_tool", and
  // bash then calls __my_tool_complete.
  std::string out;
  for (char c : program) out += (std::isalnum(static_cast<unsigned char>(c)) != 0) ? c : '_';
  return out;
}

}  // namespace

std::string completionScript(Shell shell, std::string_view program) {
  // Starts from kBash, so a Shell value the switch does not list still yields the bash script.
  const char* text = kBash;
  switch (shell) {
    case Shell::Bash: text = kBash; break;
    case Shell::Zsh: text = kZsh; break;
    case Shell::Fish: text = kFish; break;
    case Shell::PowerShell: text = kPowerShell; break;
  }
  return replaceAll(replaceAll(text, "PROG", program), "FN", functionName(program));
}

}  // namespace vt::cli
