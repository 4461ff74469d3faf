# Fish completion for seriesgen: its options, the separators of -d, directories for -o, the
# templates as BaseName names them, without their extension, and file names wherever another
# name is expected.

# Whether the token being completed is BaseName, the first name: the tokens before it are options
# and their values alone, read as seriesgen reads them (short options bundled, a value in the
# option's token or the next one, "--" before the names).
function __seriesgen_at_base
    set -l tokens (commandline -opc)
    set -e tokens[1]
    set -l take_value 0
    for i in (seq (count $tokens))
        set -l token $tokens[$i]
        if test $take_value = 1
            set take_value 0
        else if test "$token" = --
            test $i = (count $tokens)
            return
        else if string match -qr -- '^--(extension|width|output-dir|name|delimiter|manifest|copy|link|rows|shard|grid|zip|random|sample|seed|set|where|jobs)$' $token
            set take_value 1
        else if string match -qr -- '^-[^-]' $token
            # A bundle that ends in an option that takes a value takes the next token.
            string match -qr -- '^-[^xwopdmgzrej]*[xwopdmgzrej]$' $token; and set take_value 1
        else if not string match -q -- '--*' $token
            return 1
        end
    end
    test $take_value = 0
end

# The value of the last -x before the token being completed, "dat" where there is none, and
# whether -T is given there.
function __seriesgen_extension
    set -l extension dat
    set -l tokens (commandline -opc)
    for i in (seq 2 (count $tokens))
        set -l token $tokens[$i]
        if string match -qr -- '^--extension=' $token
            set extension (string replace -- --extension= '' $token)
        else if test "$token" = --extension; and test $i -lt (count $tokens)
            set extension $tokens[(math $i + 1)]
        else if string match -qr -- '^-[^-xwopdmgzrej]*x' $token
            set -l rest (string replace -r -- '^-[^x]*x' '' $token)
            if test -n "$rest"
                set extension $rest
            else if test $i -lt (count $tokens)
                set extension $tokens[(math $i + 1)]
            end
        end
    end
    echo $extension
end

function __seriesgen_tree
    set -l tokens (commandline -opc)
    contains -- --tree $tokens; or string match -qr -- '^-[^-xwopdmgzrej]*T' $tokens
end

# The templates that BaseName may name, each without its extension, and the directories on the
# way to them; with -T the template is a directory, and without an extension a file as it is.
function __seriesgen_bases
    set -l token (commandline -ct)
    set -l extension (__seriesgen_extension)
    __fish_complete_directories $token ''
    __seriesgen_tree; and return
    if test -z "$extension"
        __fish_complete_path $token
        return
    end
    for template in $token*.$extension
        # Only the extension that ends the name goes: box.init.in is the template of box.init.
        test -f $template; and string replace -r -- '\.'(string escape --style=regex -- $extension)'$' '' $template
    end
end

complete -c seriesgen -n __seriesgen_at_base -f -a '(__seriesgen_bases)'
complete -c seriesgen -s x -l extension -x -d 'Extension of the template and the outputs'
complete -c seriesgen -s w -l width -x -d 'Fewest digits of the numbers'
complete -c seriesgen -s o -l output-dir -x -a '(__fish_complete_directories)' -d 'Directory of the outputs'
complete -c seriesgen -s p -l name -x -d 'Pattern that names each output'
complete -c seriesgen -s d -l delimiter -x -a "tab , \; ' '" -d 'Separator of the columns'
complete -c seriesgen -s H -l header -d 'The first line of the table names the columns'
complete -c seriesgen -s m -l manifest -r -F -d "CSV of each output's number, name and values"
complete -c seriesgen -s n -l dry-run -d 'Print the names and write nothing'
complete -c seriesgen -s C -l compare -d 'Leave an output that holds its bytes untouched'
complete -c seriesgen -l changed -d 'Print the name of an output only where the run created or changed it'
complete -c seriesgen -s E -l stderr -d 'Messages to standard error, the names alone to standard output'
complete -c seriesgen -s v -l verbose -d 'Sum up the run on standard error at its end'
complete -c seriesgen -l progress -d 'Keep a line of the progress on standard error'
complete -c seriesgen -s W -l word -d 'Match a placeholder only as a whole word'
complete -c seriesgen -s j -l jobs -x -d 'Threads that write the outputs, 0 for one a processor'
complete -c seriesgen -l strict -d 'Make the warnings of a sweep that is probably wrong errors'
complete -c seriesgen -s T -l tree -d 'BaseName is a directory of templates'
complete -c seriesgen -l copy -x -d 'With -T, copy the files that GLOB matches'
complete -c seriesgen -l link -x -d 'With -T, link to the files that GLOB matches'
complete -c seriesgen -l rows -x -d 'Write only the rows numbered in LIST'
complete -c seriesgen -l shard -x -d 'Write only shard K of N'
complete -c seriesgen -s g -l grid -x -d 'Make the table from NAME=VALUES'
complete -c seriesgen -s z -l zip -x -d 'A grid zipped with the other -z'
complete -c seriesgen -s r -l random -x -d 'A column sampled by --sample, from NAME=DIST'
complete -c seriesgen -l sample -x -a 'random: lhs: sobol:' -d 'N points of the -r columns: DESIGN:N'
complete -c seriesgen -l seed -x -d 'The seed of random and lhs'
complete -c seriesgen -l print-table -d 'Print the table of the grids'
complete -c seriesgen -s e -l set -x -d 'A placeholder computed from NAME=EXPR'
complete -c seriesgen -l where -x -d 'Write only the rows for which EXPR is not 0'
complete -c seriesgen -s h -l help -d 'Print the help'
complete -c seriesgen -l version -d 'Print the version'
