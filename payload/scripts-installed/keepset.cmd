/* KEEPSET.CMD - save desktop objects as a script that recreates them     */
/*                                                                        */
/* Lumenar 1.50                                                           */
/*                                                                        */
/* Usage: KEEPSET script objectid ...     (needs WPTOOLS.DLL)             */
call RxFuncAdd 'SysLoadFuncs', 'RexxUtil', 'SysLoadFuncs'
call SysLoadFuncs
call RxFuncAdd 'WPToolsLoadFuncs', 'WPTOOLS', 'WPToolsLoadFuncs'
call WPToolsLoadFuncs

parse arg script ids
if script = '' | ids = '' then do
  say 'Usage: KEEPSET script objectid ...'
  exit 1
end
call lineout script, '/* Recreates saved desktop objects */'
call lineout script, "call RxFuncAdd 'SysLoadFuncs', 'RexxUtil', 'SysLoadFuncs'"
call lineout script, 'call SysLoadFuncs'
do while ids <> ''
  parse var ids id ids
  if WPToolsQueryObject(id, 'class', 'title', 'setup', 'location') then
    call lineout script, "call SysCreateObject '"class"', '"title"', '"location"', '"setup"', 'UPDATE'"
end
call lineout script
exit 0
