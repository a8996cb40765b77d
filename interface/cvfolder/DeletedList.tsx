import { Trash2 } from "lucide-react";
import type { BlockedCvFile, Id, Position } from "../core/contract";
import { Button, EmptyState, formatDateTime } from "../core/kit";
import { blockedInOrder } from "./tree";

/** The CVs deleted from a position, which stay out of it unless let back in. */
export function DeletedList({
  blocked,
  positionsById,
  lifting,
  onAllow,
}: {
  blocked: readonly BlockedCvFile[];
  positionsById: ReadonlyMap<Id, Position>;
  lifting: Id | null;
  onAllow: (block: BlockedCvFile) => void;
}) {
  return (
    <section className="tv-card tv-cvdeleted" aria-label="CV eliminados">
      <p className="tv-cvdeleted__lead">
        CV eliminados: no se vuelven a importar en ese puesto (ni al subir, ni al importar, ni al
        sincronizar) salvo que lo permitas.
      </p>
      {blocked.length === 0 ? (
        <EmptyState
          icon={Trash2}
          title="No hay CV eliminados"
          description="Cuando elimines un CV aparecerá aquí."
        />
      ) : (
        <div className="tv-cvfiles__scroll">
          <table className="tv-cvtable">
            <thead>
              <tr>
                <th scope="col">Archivo</th>
                <th scope="col">Puesto</th>
                <th scope="col">Eliminado por</th>
                <th scope="col">Fecha</th>
                <th scope="col">Acción</th>
              </tr>
            </thead>
            <tbody>
              {blockedInOrder(blocked).map((block) => (
                <tr key={block.id}>
                  <td>{block.originalName}</td>
                  <td>{positionsById.get(block.positionId)?.name ?? "—"}</td>
                  <td>{block.deletedBy}</td>
                  <td>{formatDateTime(block.deletedAt)}</td>
                  <td>
                    <Button
                      size="sm"
                      loading={lifting === block.id}
                      disabled={lifting !== null}
                      onClick={() => onAllow(block)}
                    >
                      Permitir reimportar
                    </Button>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
    </section>
  );
}
