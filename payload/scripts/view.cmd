/* VIEW.CMD - open a chosen view of a file or directory object            */
/*                                                                        */
/* Lumenar 1.50, level 2                                                  */
/*                                                                        */
/* Usage: VIEW path [view]                                                */
/*   path  a file or a directory                                          */
/*   view  DEFAULT (when not given), SETTINGS, RUNNING, HELP for any      */
/*         object; ICON, TREE, DETAILS for a directory                    */
'@echo off'
call RxFuncAdd 'SysLoadFuncs', 'RexxUtil', 'SysLoadFuncs'
call SysLoadFuncs

parse arg path view .
if path = '' | path = '/?' | path = '-?' then do
  call Usage
  exit 1
end
view = translate(view)
if view = '' then view = 'DEFAULT'

/* Find out what the path names. */
isDir = 0
here = directory()
full = directory(path)
call directory here
if full <> '' then isDir = 1
else do
  full = stream(path, 'c', 'query exists')
  if full = '' then do
    say 'VIEW: "'path'" does not exist.'
    exit 1
  end
end

allowed = 'DEFAULT SETTINGS RUNNING HELP'
if isDir then allowed = allowed 'ICON TREE DETAILS'
if wordpos(view, allowed) = 0 then do
  say 'VIEW: the view' view 'does not exist for' full'.'
  say '      Views:' allowed
  exit 1
end

/* SysOpenObject came with later versions of RexxUtil; the OPEN setup */
/* string does the same on every version.                             */
if RxFuncQuery('SysOpenObject') = 0 & wordpos(view, 'ICON TREE DETAILS') = 0 then
  opened = SysOpenObject(full, view, 1)
else
  opened = SysSetObjectData(full, 'OPEN='view';')
if \opened then do
  say 'VIEW: cannot open the' view 'view of' full'.'
  exit 1
end
exit 0

Usage:
  say 'Usage: VIEW path [view]'
  say '  views of every object:  DEFAULT SETTINGS RUNNING HELP'
  say '  views of a directory:   ICON TREE DETAILS'
  return
