/* ROAM.CMD - open a view of a folder, given by object id or by path      */
/*                                                                        */
/* Lumenar 1.50, level 2                                                  */
/*                                                                        */
/* Usage: ROAM target [ICON | TREE | DETAILS]                             */
/*   target  an object id such as <WP_DESKTOP> or <LUMENAR_FOLDER>, or    */
/*           the path of a directory (a folder of the desktop)            */
/*   view    the view to open; ICON when not given                        */
'@echo off'
call RxFuncAdd 'SysLoadFuncs', 'RexxUtil', 'SysLoadFuncs'
call SysLoadFuncs

parse arg target view .
if target = '' | target = '/?' | target = '-?' then do
  call Usage
  exit 1
end

view = translate(view)
if view = '' then view = 'ICON'
if wordpos(view, 'ICON TREE DETAILS') = 0 then do
  say 'ROAM: unknown view "'view'"; use ICON, TREE or DETAILS.'
  exit 1
end

if left(target, 1) <> '<' then do
  /* A path: it must name an existing directory.  directory() changes */
  /* the current directory, so the old one is put back at once.       */
  here = directory()
  folder = directory(target)
  call directory here
  if folder = '' then do
    say 'ROAM: "'target'" is not a directory.'
    exit 1
  end
  target = folder
end

if \SysSetObjectData(target, 'OPEN='view';') then do
  say 'ROAM: cannot open the' view 'view of' target'.'
  exit 1
end
exit 0

Usage:
  say 'Usage: ROAM target [ICON | TREE | DETAILS]'
  say '  target  object id (for example <WP_DESKTOP>) or path of a folder'
  return
