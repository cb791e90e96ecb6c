/* KEEPSET.CMD - save desktop objects as a script that recreates them     */
/*                                                                        */
/* Lumenar 1.50, level 2                                                  */
/*                                                                        */
/* Usage: KEEPSET script [objectid ...]                                   */
/*   script    the REXX script to write; it must not exist yet            */
/*   objectid  the objects to save, for example <LUMENAR_FOLDER>; when    */
/*             none are given, every object that has an object id         */
/* Running the written script creates the objects again, or brings       */
/* existing ones back to the saved settings.  Reading an object's         */
/* settings needs WPTOOLS.DLL on the LIBPATH.                             */
'@echo off'
call RxFuncAdd 'SysLoadFuncs', 'RexxUtil', 'SysLoadFuncs'
call SysLoadFuncs

parse arg script ids
script = strip(script)
if script = '' | script = '/?' | script = '-?' then do
  call Usage
  exit 1
end
if stream(script, 'c', 'query exists') <> '' then do
  say 'KEEPSET: "'script'" exists already; name a new file.'
  exit 1
end

call RxFuncAdd 'WPToolsLoadFuncs', 'WPTOOLS', 'WPToolsLoadFuncs'
signal on syntax name NoWpTools
call WPToolsLoadFuncs
signal off syntax

if strip(ids) = '' then do
  /* The Workplace Shell records every object id under this key. */
  call SysIni 'USER', 'PM_Workplace:Location', 'ALL:', 'key.'
  do i = 1 to key.0
    ids = ids key.i
  end
end

call lineout script, '/* Recreates desktop objects saved by KEEPSET on' date() time() '*/'
call lineout script, "call RxFuncAdd 'SysLoadFuncs', 'RexxUtil', 'SysLoadFuncs'"
call lineout script, 'call SysLoadFuncs'
call lineout script, 'failed = 0'

saved = 0
do while strip(ids) <> ''
  parse var ids id ids
  if \WPToolsQueryObject(id, 'class', 'title', 'setup', 'location') then do
    say 'KEEPSET: there is no object' id'.'
    iterate
  end
  if pos('OBJECTID=', setup) = 0 then setup = setup || 'OBJECTID='id';'
  call lineout script, 'if \SysCreateObject('Quoted(class)',' Quoted(title)',',
    Quoted(location)',' Quoted(setup)", 'UPDATE') then failed = failed + 1"
  saved = saved + 1
end

call lineout script, "if failed > 0 then say failed 'objects could not be created.'"
call lineout script, 'exit (failed > 0)'
call lineout script
say saved 'objects saved in' script'.'
exit 0

/* Return text as a REXX string literal in single quotes. */
Quoted: procedure
  parse arg text
  out = ''
  do while pos("'", text) > 0
    parse var text before "'" text
    out = out || before || "''"
  end
  return "'" || out || text || "'"

NoWpTools:
  say 'KEEPSET: WPTOOLS.DLL was not found on the LIBPATH; it is needed to'
  say '         read the settings of desktop objects.'
  exit 1

Usage:
  say 'Usage: KEEPSET script [objectid ...]'
  say '  Writes script, which recreates the objects (all objects that have'
  say '  an object id when none are given).'
  return
